
         function initialize()
            {
            translation_out[0]=0;
            translation_out[1]=0;
            translation_out[2]=0;
            }
// account vektorproduct c = a x b
         function vectorproduct(c,a,b)
            {
            c[0]=a[1]*b[2]-a[2]*b[1];
            c[1]=a[2]*b[0]-a[0]*b[2];
            c[2]=a[0]*b[1]-a[1]*b[0];
            }
// account scalarproduct a * b
         function scalarproduct(a,b)
            {
            return(a[0]*b[0]+a[1]*b[1]+a[2]*b[2]);
            }
// account quaternion multiplication a b
         function quaternionmult(c,a,b)
            {
            vectorproduct(c,a,b);
            c[0]=c[0]+a[3]*b[0]+b[3]*a[0];
            c[1]=c[1]+a[3]*b[1]+b[3]*a[1];
            c[2]=c[2]+a[3]*b[2]+b[3]*a[2];
            c[3]=a[3]*b[3]-scalarproduct(a,b);
            }             
// make rotation to quaternion with norm 1 
         function norm_quaternion_from_rotation(quad,rot)  
            {
            quad[3]=Math.cos(rot[3]/2.0);
            winkelkorrektur=Math.sin(rot[3]/2.0);
            quad[0]=rot[0]*winkelkorrektur;
            quad[1]=rot[1]*winkelkorrektur;
            quad[2]=rot[2]*winkelkorrektur;
            leng=Math.sqrt(quad[0]*quad[0]+quad[1]*quad[1]+quad[2]*quad[2]+
                           quad[3]*quad[3]);
            if (leng!=0)
               {
               quad[0]=quad[0]/leng;
               quad[1]=quad[1]/leng;
               quad[2]=quad[2]/leng;
               quad[3]=quad[3]/leng;
               }
            else
               {
               quad[0]=0;
               quad[1]=0;
               quad[2]=0;
               quad[3]=0;
               }
            }
         function rotation_in(val)  
            {
            rotation=val;
            }
         function translation_in(val)  
            {
            norm_quaternion_from_rotation(quaternion1,rotation);
            quaternion2[0]=val[0];
            quaternion2[1]=val[1];
            quaternion2[2]=val[2];
            quaternion2[3]=0;
            quaternionmult(quaternion3,quaternion1,quaternion2);
            quaternion1[0]=-quaternion1[0];
            quaternion1[1]=-quaternion1[1];
            quaternion1[2]=-quaternion1[2];
            quaternion1[3]= quaternion1[3];
            quaternionmult(quaternion2,quaternion3,quaternion1);
            translation_out[0]=quaternion2[0];
            translation_out[1]=quaternion2[1];
            translation_out[2]=quaternion2[2];
            }
         